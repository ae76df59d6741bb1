// The four legal pages: their titles and the outline of their sections.
// The wording of each section is the operator's and is supplied with the
// product; until it is, a section shows the operator's placeholder line.

export type LegalPageId = "cgu" | "cgv" | "privacy" | "legal";

export interface LegalSection {
  title: string;
  subsections?: string[];
  // A link to another legal page, opened as a route.
  linkTo?: { label: string; path: string };
}

export interface LegalDocument {
  title: string;
  tone: "blue" | "purple" | "green" | "orange";
  subtitle?: string;
  updated?: string;
  sections: LegalSection[];
}

export const legalTexts = {
  back: "Retour aux paramètres",
  supplied: "Le texte de cette section est fourni par l'exploitant du service.",
  contact: "Contact :",
  updated: (date: string) => `Dernière mise à jour : ${date}`,
};

// The operator's contact address, shown where a section names it.
export const OPERATOR_CONTACT = "contact@vantrel.fr";

export const LEGAL_DOCUMENTS: Record<LegalPageId, LegalDocument> = {
  cgu: {
    title: "Conditions Générales d'Utilisation",
    tone: "blue",
    sections: [
      { title: "1. Objet et champ d'application", subsections: ["1.1 Les deux parties du document", "1.2 Consommateurs et professionnels"] },
      { title: "2. Identification de l'éditeur" },
      { title: "3. Définitions" },
      { title: "4. Description du service", subsections: ["4.1 Fonctionnalités principales", "4.2 Formats, limites et contraintes", "4.3 Interface de programmation entreprise"] },
      { title: "5. Évolutions du service, des technologies et des prestataires" },
      { title: "6. Création de compte, accès et sécurité", subsections: ["6.1 Création", "6.2 Comptes partagés", "6.3 Authentification", "6.4 Journalisation"] },
      { title: "7. Propriété intellectuelle" },
      { title: "14. Contenus, propriété et responsabilités", subsections: ["14.1 Propriété des contenus", "14.2 Licence technique", "14.3 Obligations du client et de l'utilisateur"] },
      { title: "15. Conservation, suppression et exports", subsections: ["15.1 Audio", "15.2 Transcriptions et synthèses", "15.3 Exports", "15.4 Sauvegardes"] },
      { title: "16. Support et accès exceptionnel aux contenus" },
      { title: "17. Disponibilité et maintenance" },
      { title: "18. Usage acceptable, suspension et résiliation" },
      { title: "19. Limites des traitements automatisés" },
      {
        title: "20. Responsabilité",
        subsections: ["20.1 Dispositions générales", "20.2 Exclusions", "20.3 Plafond pour les professionnels", "20.4 Consommateurs", "20.5 Garantie et indemnisation des professionnels"],
      },
      {
        title: "21. Données personnelles",
        subsections: ["21.1 Consommateurs", "21.2 Professionnels", "21.3 Localisation", "21.4 Sous-traitants", "21.5 Aucun entraînement sur les données du client"],
      },
      { title: "22. Modification des conditions" },
      { title: "23. Force majeure" },
      { title: "24. Droit applicable et juridiction" },
    ],
  },
  cgv: {
    title: "Conditions Générales de Vente",
    tone: "purple",
    sections: [
      { title: "8. Offres et abonnements" },
      { title: "9. Prix et paiement" },
      { title: "10. Durée, renouvellement et résiliation" },
      { title: "11. Droit de rétractation des consommateurs" },
      { title: "12. Facturation" },
      { title: "13. Réclamations et médiation" },
      { title: "Annexe — Formulaire type de rétractation" },
    ],
  },
  privacy: {
    title: "Politique de Confidentialité",
    tone: "green",
    subtitle: "Vantrel — protection de vos données personnelles",
    updated: "1er mars 2026",
    sections: [
      { title: "1. Responsable du traitement et contact" },
      { title: "2. Personnes concernées" },
      { title: "3. Données collectées", subsections: ["3.1 Données de compte et d'usage", "3.2 Données de sécurité", "3.3 Données de contenu"] },
      { title: "4. Finalités" },
      { title: "5. Bases légales" },
      { title: "6. Destinataires" },
      { title: "7. Localisation des traitements" },
      { title: "8. Durées de conservation", subsections: ["8.1 Audio", "8.2 Transcriptions", "8.3 Synthèses et contenus générés", "8.4 Exports", "8.5 Journaux de connexion", "8.6 Sauvegardes"] },
      { title: "9. Support et accès aux contenus" },
      { title: "10. Entraînement des modèles et réutilisation des contenus" },
      { title: "11. Sécurité" },
      { title: "12. Cookies et traceurs" },
      { title: "13. Vos droits" },
      { title: "14. Données sensibles et précautions" },
      { title: "15. Mineurs" },
      { title: "16. Modification de la politique" },
    ],
  },
  legal: {
    title: "Mentions Légales",
    tone: "orange",
    subtitle: "Vantrel — informations sur l'éditeur du service",
    updated: "1er mars 2026",
    sections: [
      { title: "1. Éditeur du site" },
      { title: "2. Hébergement" },
      { title: "3. Accès au service" },
      { title: "4. Propriété intellectuelle" },
      { title: "5. Contenus publiés par les utilisateurs" },
      { title: "6. Responsabilité" },
      { title: "7. Données personnelles", linkTo: { label: "Politique de confidentialité", path: "/privacy" } },
      { title: "8. Cookies" },
      { title: "9. Signalement de contenus illicites" },
      { title: "10. Droit applicable" },
      { title: "11. Application mobile", subsections: ["11.1 Données collectées sur mobile", "11.2 Autorisations nécessaires", "11.3 Enregistrement en arrière-plan", "11.4 Suppression des données"] },
    ],
  },
};

export const legalPageOf = (path: string): LegalPageId => {
  const name = path.replace(/^\/+/, "").split(/[/?#]/)[0];
  return name === "cgv" || name === "privacy" || name === "legal" ? name : "cgu";
};
